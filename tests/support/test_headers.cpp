// The object of the precompiled test headers: every test program reuses
// its header, so gtest and the standard library are parsed once.
