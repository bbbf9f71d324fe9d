// Themes, accenting, the derived palette, the ambient theme host, motion
// policy and the shipped fonts.
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/theme/motion_policy.h"
#include "app/theme/theme.h"
#include "app/theme/theme_host.h"
#include "app/theme/theme_palette.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

// Lets a Theme travel inside a QVariant. The macro specialises a Qt template, so it has to stand
// at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(Theme)

namespace {

// Turns the name in a data row into a shared theme. Any name other than "dark" or "flat" gives the
// light theme, so a new base needs a branch here as well as a row.
const Theme &baseTheme(const QString &name) {
    if (name == QLatin1String("dark")) return appDarkTheme();
    if (name == QLatin1String("flat")) return flatWorkbenchTheme();
    return appLightTheme();
}

}  // namespace

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    void baseThemes();
    // Qt Test runs a slot ending in `_data` first, then calls the slot of the same name once for
    // each row it added. The two names must stay in step.
    void absentAccentReturnsTheTheme_data();
    void absentAccentReturnsTheTheme();
    void accentContrastSearch_data();
    void accentContrastSearch();
    void flatThemeSurvivesReaccenting();
    void workbenchColours();
    void paletteFollowsTheme();
    void hostScopesAndLookup();
    void hostCrossFadesColours();
    void hostFollowsBase();
    void motionDuration();
    void shippedFonts();
};

void TestTheme::baseThemes() {
    const Theme &light = appLightTheme();
    QCOMPARE(light.colors.primary, QColor(0x4B, 0x53, 0xA1));
    QCOMPARE(light.colors.mutedForeground, QColor(0x60, 0x66, 0x76));
    QCOMPARE(light.colors.barrier, QColor(0, 0, 0, 51));
    QCOMPARE(light.colors.destructive, QColor(0xE7, 0x00, 0x0B));
    QVERIFY(!light.isDark());
    const Theme &dark = appDarkTheme();
    QCOMPARE(dark.colors.card, QColor(0x1B, 0x1D, 0x25));
    QCOMPARE(dark.colors.barrier, QColor(0, 0, 0, 122));
    QCOMPARE(dark.colors.destructive, QColor(0xFF, 0x64, 0x67));
    QVERIFY(dark.isDark());
    // Dialog defaults on every base theme.
    for (const Theme *t : {&light, &dark, &flatWorkbenchTheme()}) {
        QVERIFY(t->dialog.has_value());
        QCOMPARE(t->dialog->radius, 18.0);
        QCOMPARE(t->dialog->titlePixelSize, 20);
        QCOMPARE(t->dialog->insetHorizontal, 24);
        QCOMPARE(t->dialog->insetVertical, 20);
        QCOMPARE(t->dialog->shadowOffset, QPointF(0, 8));
        QCOMPARE(t->dialog->shadowBlur, 24.0);
    }
    // The opacity is stored as an 8-bit alpha, so the expected value is rounded the same way: 0.09
    // × 255 = 22.95 becomes 23.
    QCOMPARE(light.dialog->shadowColor.alpha(), qRound(0.09 * 255));
    QCOMPARE(dark.dialog->shadowColor.alpha(), qRound(0.30 * 255));
    QCOMPARE(light.dialog->barrierOpacity, 0.14);
    QCOMPARE(dark.dialog->barrierOpacity, 0.46);
    // The flat theme differs from the light one only in its cards.
    Theme flat = flatWorkbenchTheme();
    QCOMPARE(flat.card.radius, 14.0);
    QVERIFY(!flat.card.hasBorder());
    QVERIFY(flat.card.superellipse);
    // Works on a copy, because the shared theme is const. Once the card has been checked it is
    // overwritten with the light one, so the equality below covers every remaining field that the
    // comparison looks at.
    flat.card = light.card;
    QVERIFY(flat == light);
}

void TestTheme::absentAccentReturnsTheTheme_data() {
    QTest::addColumn<QString>("base");
    QTest::newRow("light") << "light";
    QTest::newRow("dark") << "dark";
    QTest::newRow("flat") << "flat";
}

// No accent must mean no change at all. Comparing whole themes also catches a secondary colour or
// a dialog setting that was recomputed on the way.
void TestTheme::absentAccentReturnsTheTheme() {
    QFETCH(QString, base);
    const Theme &theme = baseTheme(base);
    QVERIFY(themeWithAccent(theme, std::nullopt) == theme);
}

// Each row gives an accent and the three colours expected from it: the primary after the contrast
// search, the text colour on it, and the tint. On a light card the search mixes towards black, on
// a dark card towards white.
void TestTheme::accentContrastSearch_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QColor>("accent");
    QTest::addColumn<QColor>("primary");
    QTest::addColumn<QColor>("foreground");
    QTest::addColumn<QColor>("secondary");
    // Passes at once (about 6.9 : 1 on white).
    // The secondary is the primary at 15 % over the card, each channel rounded
    // (blue 240.99 of the default accent is F1, not F0).
    QTest::newRow("default accent") << "light" << QColor(0x4B53A1) << QColor(0x4B53A1) << QColor(Qt::white)
                                    << QColor(0xE4E5F1);
    // Fails ten times; the mix at t = 0.5 is the first to pass.
    QTest::newRow("yellow") << "light" << QColor(0xFFEB3B) << QColor(0x80761E) << QColor(Qt::white) << QColor(0xECEBDD);
    // Passes at once on the dark card, but white on it is only about 2 : 1.
    QTest::newRow("dark lavender") << "dark" << QColor(0xA9AFFF) << QColor(0xA9AFFF) << QColor(Qt::black)
                                   << QColor(0x303345);
    // The search stops at the first mix that reaches 4.5 : 1, long before black.
    QTest::newRow("card white on light") << "light" << QColor(Qt::white) << QColor(0x737373) << QColor(Qt::white)
                                         << QColor(0xEAEAEA);
    // Passes after a mix of 20 % black: 225, 109, 52 times 0.8 gives 180, 87, 42, which is B4572A.
    // The secondary's red is then 0.15 × 180 + 0.85 × 255 = 243.75, rounded to F4.
    QTest::newRow("preset orange") << "light" << QColor(0xE16D34) << QColor(0xB4572A) << QColor(Qt::white)
                                   << QColor(0xF4E6DF);
}

void TestTheme::accentContrastSearch() {
    QFETCH(QString, base);
    QFETCH(QColor, accent);
    QFETCH(QColor, primary);
    QFETCH(QColor, foreground);
    QFETCH(QColor, secondary);
    const Theme &theme = baseTheme(base);
    const Theme accented = themeWithAccent(theme, accent);
    QCOMPARE(accented.colors.primary, primary);
    QCOMPARE(accented.colors.primaryForeground, foreground);
    // The contrast is measured against the card of the base theme, the surface the search works
    // on. The exact colours above pin the result, while this line states the rule behind them.
    QVERIFY(contrastRatio(accented.colors.primary, theme.colors.card) >= 4.5);
    QCOMPARE(accented.colors.secondary, secondary);
    // The tint is already blended with the card into an opaque colour, so it looks the same on
    // whatever it is painted over.
    QCOMPARE(accented.colors.secondary.alpha(), 255);
    // The rest untouched.
    QCOMPARE(accented.colors.secondaryForeground, theme.colors.secondaryForeground);
    QCOMPARE(accented.colors.card, theme.colors.card);
    QCOMPARE(accented.colors.border, theme.colors.border);
    QVERIFY(accented.dialog.has_value());
    QCOMPARE(accented.dialog->barrierOpacity, theme.dialog->barrierOpacity);
}

void TestTheme::flatThemeSurvivesReaccenting() {
    const Theme t = themeWithAccent(flatWorkbenchTheme(), QColor(0x178789));
    QCOMPARE(t.card.radius, 14.0);
    QVERIFY(!t.card.hasBorder());
    QVERIFY(t.card.superellipse);
    QVERIFY(t.dialog.has_value());
    // The dark card colour of the dark theme makes the mix run towards white.
    const Theme dark = themeWithAccent(appDarkTheme(), QColor(0x1B1D25));
    // The accent equals the card here, so the contrast starts at 1 : 1 and the search has to move.
    // Lightness above 128 shows that it went towards white, and the last check that it stopped
    // before reaching it.
    QVERIFY(contrastRatio(dark.colors.primary, appDarkTheme().colors.card) >= 4.5);
    QVERIFY(dark.colors.primary.lightness() > 128);
    QVERIFY(dark.colors.primary != QColor(Qt::white));
}

void TestTheme::workbenchColours() {
    QCOMPARE(workbenchColorsOf(appLightTheme()).sidebar, QColor(0xF1F2F6));
    QCOMPARE(workbenchColorsOf(appLightTheme()).canvas, QColor(0xF5F6F9));
    QCOMPARE(workbenchColorsOf(appDarkTheme()).sidebar, QColor(0x282A34));
    QCOMPARE(workbenchColorsOf(appDarkTheme()).canvas, QColor(0x232632));
    // Attaches a set of workbench colours to a copy of the theme. The lookup then returns the
    // attached set, here with a white sidebar, in place of the light theme's grey.
    const Theme flat = withWorkbenchColors(flatWorkbenchTheme(), WorkbenchColors::flat());
    QCOMPARE(workbenchColorsOf(flat).sidebar, QColor(Qt::white));
    const WorkbenchColors light = WorkbenchColors::light();
    // With no other end to blend towards, the colours stay as they are, even half way through.
    QVERIFY(light.lerp(std::nullopt, 0.5) == light);
    const WorkbenchColors half = light.lerp(WorkbenchColors::dark(), 0.5);
    // The expected colour goes through `lerpColor` too, so this checks that each end is taken from
    // the right set and leaves the rounding to that function.
    QCOMPARE(half.sidebar, lerpColor(QColor(0xF1F2F6), QColor(0x282A34), 0.5));
    QCOMPARE(solidControlFill(appLightTheme()), QColor(0x303544));
    QCOMPARE(solidControlFill(appDarkTheme()), QColor(0x414858));
}

// Native widgets draw from the QPalette, so theme colours have to arrive in its roles: Window gets
// the dark card colour 1B1D25. Disabled text only has to differ from active text, its exact colour
// is left open.
void TestTheme::paletteFollowsTheme() {
    const QPalette p = paletteFor(appDarkTheme());
    QCOMPARE(p.color(QPalette::Active, QPalette::Window), QColor(0x1B1D25));
    QCOMPARE(p.color(QPalette::Active, QPalette::Text), QColor(0xECEEF7));
    QCOMPARE(p.color(QPalette::Active, QPalette::Highlight), QColor(0xA9AFFF));
    QCOMPARE(p.color(QPalette::Active, QPalette::HighlightedText), QColor(0x212339));
    QCOMPARE(p.color(QPalette::Active, QPalette::PlaceholderText), QColor(0xADB3C6));
    QVERIFY(p.color(QPalette::Disabled, QPalette::Text) != p.color(QPalette::Active, QPalette::Text));
}

void TestTheme::hostScopesAndLookup() {
    QWidget root;
    QWidget *child = new QWidget(&root);
    QWidget *inner = new QWidget(child);
    // The lookup climbs the parent chain and ends at the global host when no ancestor has one
    // attached.
    QCOMPARE(ThemeHost::of(inner), &ThemeHost::global());

    auto *host = new ThemeHost(appDarkTheme());
    host->attach(&root);
    QCOMPARE(ThemeHost::of(inner), host);
    QVERIFY(ThemeHost::themeOf(inner) == appDarkTheme());
    // The palette is read two levels below the attached widget, which shows that attaching
    // recolours the descendants and not just the root.
    QCOMPARE(inner->palette().color(QPalette::Window), QColor(0x1B1D25));

    // A nested scope overrides the outer one for its subtree only.
    auto *light = new ThemeHost(appLightTheme());
    light->attach(child);
    QCOMPARE(ThemeHost::of(inner), light);
    QCOMPARE(ThemeHost::of(&root), host);
    QCOMPARE(inner->palette().color(QPalette::Window), QColor(Qt::white));

    delete light;  // the scope falls back to the outer host
    QCOMPARE(ThemeHost::of(inner), host);
}

void TestTheme::hostCrossFadesColours() {
    QWidget root;
    auto *host = new ThemeHost(appLightTheme());
    host->attach(&root);
    QSignalSpy changed(host, &ThemeHost::themeChanged);

    // The second argument is the length of the fade in milliseconds. Asking for the theme already
    // in place must not emit a signal or start a fade.
    host->setTheme(appLightTheme(), 200);  // same target: nothing
    QCOMPARE(changed.count(), 0);

    host->setTheme(appDarkTheme(), 200);
    // `target()` names the end of the fade at once, while `theme()` gives the colours shown now
    // and catches up frame by frame.
    QVERIFY(host->target() == appDarkTheme());
    // The QTRY macros keep the event loop turning, which the fade needs to advance. The first
    // waits for any departure from the light background, the second for arrival, with ten times
    // the fade's length as its limit.
    QTRY_VERIFY(host->theme().colors.background != appLightTheme().colors.background);
    QTRY_VERIFY_WITH_TIMEOUT(host->theme() == appDarkTheme(), 2000);
    QVERIFY(changed.count() >= 2);  // frames in between, not a jump
    QCOMPARE(root.palette().color(QPalette::Window), QColor(0x1B1D25));

    // The spy is emptied so the count covers this change alone. With a duration of 0 the switch
    // happens inside the call and emits once, before the event loop runs again.
    changed.clear();
    host->setTheme(appLightTheme(), 0);
    QCOMPARE(changed.count(), 1);
    QVERIFY(host->theme() == appLightTheme());

    // Mid-fade values lie between the two ends.
    const Theme half = lerpTheme(appLightTheme(), appDarkTheme(), 0.5);
    QCOMPARE(half.colors.card, lerpColor(QColor(Qt::white), QColor(0x1B1D25), 0.5));
    // The flat card has radius 14 and the result is half way at 13, so the light card contributes
    // 12. Shapes are blended along with the colours.
    QCOMPARE(lerpTheme(appLightTheme(), flatWorkbenchTheme(), 0.5).card.radius, 13.0);
}

void TestTheme::hostFollowsBase() {
    QWidget root;
    QWidget *footer = new QWidget(&root);
    auto *base = new ThemeHost(appLightTheme());
    base->attach(&root);
    auto *derived = new ThemeHost;
    derived->attach(footer);
    // The derived host keeps applying this function to its base's theme. It gets a const theme and
    // returns a changed copy, so the base itself never takes on the footer's primary colour.
    derived->follow(base, [](const Theme &t) {
        Theme r = t;
        r.colors.primary = solidControlFill(t);
        return r;
    });
    QCOMPARE(ThemeHost::themeOf(footer).colors.primary, QColor(0x303544));
    // No event loop runs between this call and the checks, so the base's change must reach the
    // following host within the call.
    base->setTheme(appDarkTheme());
    QCOMPARE(ThemeHost::themeOf(footer).colors.primary, QColor(0x414858));
    // The function left the card alone, so the footer shows the base's new card colour.
    QCOMPARE(ThemeHost::themeOf(footer).colors.card, QColor(0x1B1D25));
}

void TestTheme::motionDuration() {
    // The policy is shared by the whole process. Forcing it to false makes the 220 below
    // independent of the settings of the machine the test runs on.
    MotionPolicy::setReducedMotionForTesting(false);
    QCOMPARE(workbenchMotionDuration(), 220);
    MotionPolicy::setReducedMotionForTesting(true);
    QCOMPARE(workbenchMotionDuration(), 0);
    // A host asked to fade under reduced motion is given 0 by its callers and
    // switches at once.
    ThemeHost host(appLightTheme());
    host.setTheme(appDarkTheme(), workbenchMotionDuration());
    QVERIFY(host.theme() == appDarkTheme());
    // Clears the forced value and then the platform's answer, leaving nothing set for code that
    // runs later. With neither present the motion stays on.
    MotionPolicy::setReducedMotionForTesting(std::nullopt);
    MotionPolicy::setPlatformReducedMotion(std::nullopt);
    QCOMPARE(workbenchMotionDuration(), 220);  // the platform states nothing here
}

void TestTheme::shippedFonts() {
    const QString assets = appAssetsDir();
    QVERIFY2(QFileInfo::exists(assets + "/fonts/NotoSansSC-Subset.ttf"), qPrintable(assets));
    // Registration comes before the family lookups, because QFontDatabase lists only installed and
    // registered fonts.
    registerAppFonts(assets);
    QCOMPARE(shippedChineseFamily(), QStringLiteral("NotoSansSC"));
    const QStringList families = QFontDatabase::families();
    QVERIFY(families.contains(QStringLiteral("tabler-icons")));
    QVERIFY(families.contains(QStringLiteral("tabler-icons-filled")));
    QVERIFY(QApplication::font().families().contains(QStringLiteral("Noto Sans CJK SC")));
    QCOMPARE(QApplication::font().pixelSize(), 14);

    // Glyphs the kit draws exist in their fonts (code points above U+FFFF too).
    for (const AppIcon icon : {icons::x, icons::chevronLeft, icons::layoutSidebarLeftExpand, icons::circleFilled,
                               AppIcon::solid(65999), AppIcon::solid(66020)}) {
        // A QRawFont stands for one physical font, so a glyph missing from the icon font is not
        // hidden by a fallback font.
        const QRawFont raw = QRawFont::fromFont(iconFont(icon, 16));
        // The code point is passed as an unsigned int since a QChar holds only 16 bits: 65999 is
        // 0x101CF, above the limit of 65535.
        QVERIFY2(raw.supportsCharacter(static_cast<uint>(icon.codePoint)), qPrintable(QString::number(icon.codePoint)));
    }
    QFontMetricsF metrics(uiFont(14));
    // Four full-width characters at 14 pixels should take about 4 × 14 = 56, so more than 40 shows
    // that they are measured with real widths.
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("关闭弹窗")) > 40);
}

REGISTER_TEST(TestTheme)
TEST_MAIN(QApplication)
#include "test_theme.moc"
