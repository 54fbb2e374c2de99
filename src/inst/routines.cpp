// A routine's module: its catalogue row's writer inside the frame.
#include "inst/routines.hpp"

#include "inst/catalogue.hpp"

namespace bp::inst {

image::Module build_routine(int number, const object::BuildOptions& build) {
  return routine_module(Context{routine(number), build});
}

}  // namespace bp::inst
