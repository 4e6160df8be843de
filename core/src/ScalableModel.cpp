// The defaults of CScalableModel's optional operations: no 3 x 3 warp to read or set.
#include "regcore/ScalableModel.h"

bool CScalableModel::GetWarpMatrix(double[9]) const
{
    return false;
}

bool CScalableModel::SetWarpMatrix(const double[9])
{
    return false;
}
