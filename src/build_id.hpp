// The build a kernel library belongs to. Every configured build tree draws a random id once; the kernel
// library and each extension module built in that tree carry it. The dynamic loader hands an extension
// any library of the kernel's name already in the process (or one found first on the search path), so
// an extension compares the id of the kernel it was given with its own at import: the two halves of
// different builds are never used together.
#pragma once

namespace tessaro {

// The id of the build of this kernel library: "tessaro-build-id:" followed by 32 hexadecimal digits.
// Its name and type are the same in every build, so any extension can ask any kernel.
const char* kernel_build_id() noexcept;

}  // namespace tessaro
