/*
 * Turns thrown errors into the text a user reads, preferring the program's own display text, and
 * builds the std::exception form on first request.
 */
#include "exception.h"

const char* Exception::what() const noexcept {
    if (m_what.empty()) {
        m_what = displayText().toStdString();
    }
    return m_what.c_str();
}

QString errorText(const std::exception& e) {
    if (auto* own = dynamic_cast<const Exception*>(&e)) {
        return own->displayText();
    }
    return QString::fromUtf8(e.what());
}

QString currentErrorText() {
    try {
        // Rethrows the exception being handled, so this must run inside a catch block.
        throw;
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка");
    }
}
