// Reading comic archives: kinds, the ZIP road (by central-directory index) and the streaming road
// (every other archive kind, walked from the start).
#pragma once
