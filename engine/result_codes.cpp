#include "engine/result_codes.h"

char problemName[260];
