#include "app/quote/screen/quote_screen_state.h"

void QuoteScreenState::setFileSavers(quote_export::QuoteFileSaver png, quote_export::QuoteFileSaver excel) {
    m_savePng = png ? std::move(png) : quote_export::QuoteFileSaver(quote_export::savePng);
    m_saveExcel = excel ? std::move(excel) : quote_export::QuoteFileSaver(quote_export::saveExcel);
}

void QuoteScreenState::bringDrawing() {}
