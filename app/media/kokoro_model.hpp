// The voice model made ready for the engine: two changes to its graph that keep its arithmetic finite and
// its audio fixed from run to run, then ONNX Runtime running it once per chunk.
#pragma once
#include <memory>

#include "media/kokoro.hpp"
#include "platform/onnx_graph.hpp"

namespace pln {

// Every Div feeding an Atan gets 1e-20 added to both its inputs (0/0 would be NaN), and every STFT's signal a
// fixed dither of ±5e-7 and a trailing axis. The recorded value types of computed values are forgotten first.
void prepare_kokoro_graph(OnnxGraph& graph);

}  // namespace pln
