#pragma once

#include <cstddef>
#include <vector>

namespace fernwick::test {

// The first outputs of the convolution of a signal with an impulse, in
// double precision: directly, term by term, where that is quick, otherwise
// through one double-precision FFT of the whole signal (FFTW's double
// transforms, whose rounding, about 1e-15 of the output, is far below what
// the single-precision convolver is held to).
std::vector<double> referenceConvolution(const std::vector<float>& signal, const std::vector<float>& impulse,
                                         std::size_t outputs);

} // namespace fernwick::test
