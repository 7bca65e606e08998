// Holds SDL video and the GL driver for the whole run of this test program.
#include "support/GlEnvironment.h"
