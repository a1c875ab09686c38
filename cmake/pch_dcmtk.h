#pragma once
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctk.h"
#include <string>
#include <vector>
#include <memory>
#include <cstdio>
#include <cstring>
