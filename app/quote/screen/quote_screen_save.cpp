#include "app/quote/screen/quote_screen_state.h"

void QuoteScreenState::newQuote() {}

void QuoteScreenState::retryQuoteDraft() {}
