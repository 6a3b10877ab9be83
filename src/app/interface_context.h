#pragma once

class QQmlEngine;
class QGuiApplication;

// What every QML view of the program expects: the Material style, the fonts, and the
// module's singletons Theme, Router and MessageBar.
namespace interface {

// Before the first engine: style and fonts (the text font, then colour emoji, then icons).
void prepareApplication();
void installContext(QQmlEngine& engine);

} // namespace interface
