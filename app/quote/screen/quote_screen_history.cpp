#include "app/quote/screen/quote_screen_state.h"

QCoro::Task<> QuoteScreenState::loadHistory(bool) { co_return; }
