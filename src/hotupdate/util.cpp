#include "hotupdate/util.h"
