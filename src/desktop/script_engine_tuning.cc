#include "desktop/script_engine_tuning.h"

#include <jsc/jsc.h>

#include "platform/own_environment.h"

namespace velorin {

void tune_script_engines() {
  // The page's start runs most of its code a few hundred times: React's
  // first render, the stores, the first data. At the engine's default
  // threshold that compiles hundreds of functions in the first seconds and
  // starts the compiler threads, about 12 MB that the window then holds all
  // day (the web process's memory and the compilers' code pages) for code
  // that runs once. Two hundred times the threshold leaves the start to the
  // interpreter; code that stays hot, such as the terminal's parser in a
  // flood of output, reaches it within a few milliseconds and is compiled
  // as before.
  set_own_environment_variable("JSC_thresholdForJITAfterWarmUp", "100000");
  // The program's own engine only converts the bridge's messages and runs
  // no script: without its compilers it sets up in about half a megabyte
  // less. Set before the program makes its first script context.
  jsc_options_set_boolean(JSC_OPTIONS_USE_JIT, FALSE);
}

}  // namespace velorin
