#include "app/quote/screen/quote_screen_state.h"
