#pragma once

// The first step's sums with fused multiply-adds, compiled for AVX2 and FMA (the avx2
// tier and up; see StepSumsAvx2.cpp for why they give SumErrors' bits). Plain pointers
// only: the file shares no inline code with the portable ones.

// The parameter count that the sums unroll, the built-in rigid model's.
const int kUnrolledStepParams = 3;

// F = sum w * D^2 and the undoubled b = sum w * D * SD^T of the first step into the
// nParams floats of pB, for nCount pixels with SD_j at pSD[j * nCount + k].
float SumIntegerErrorsFma(const float* pSD, const float* pW, const float* pD, int nCount, int nParams, float* pB);
