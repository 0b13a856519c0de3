#include "webapp/version.h"
