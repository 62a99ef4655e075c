#include "archive/archive.hpp"
