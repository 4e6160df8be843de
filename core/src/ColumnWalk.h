#pragma once

// The face's walk over the weighted pixels, the columns of the area in chunks on several
// threads: each chunk starts at the packed index that the counts of the columns before
// it give, so that every pixel lands where the walk in one pass puts it.
#include "ImageAlignerPacked.h"

// The packed positions, weights, I1 values and gradients of every weighted pixel of
// pixels.rectArea, read from transposed copies of each chunk's columns of I1 and ConfMap
// (the gradients computed from the copy of I1), on at most pixels.nThreads threads (0:
// all cores); with bRigid the built-in rigid model's steepest-descent values instead of
// the gradients, which then stay unwritten.
void WalkColumnsInChunks(const IplImage* pImgI1, const IplImage* pImgConfMap, bool bRigid, CWeightedPixels& pixels);
