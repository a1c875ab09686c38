#pragma once
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctk.h"
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
