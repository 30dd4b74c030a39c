/*
 * Keeps one nesting count per thread, raised and lowered by guard lifetimes, so walks on different
 * threads do not affect each other.
 */
#include "addon_model/object_depth.h"

namespace addon {

namespace {
thread_local int t_depth = 0;
}

ObjectDepthGuard::ObjectDepthGuard() { ++t_depth; }

ObjectDepthGuard::~ObjectDepthGuard() { --t_depth; }

bool ObjectDepthGuard::Exceeded() const { return t_depth > kMaxObjectDepth; }

int ObjectDepthGuard::CurrentDepth() { return t_depth; }

}  // namespace addon
