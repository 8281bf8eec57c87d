#include "registry_hive.h"
