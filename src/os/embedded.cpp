#include "os/embedded.h"
