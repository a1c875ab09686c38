#pragma once
// Storing an acquired X-ray image as a raw file with its keys and handing it to the server.
#include "xray/store_image.h"
