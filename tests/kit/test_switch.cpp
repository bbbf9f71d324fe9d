// The switch: controlled by its owner, operable from the keyboard with a
// visible focus ring, named for assistive tools, smaller at a scale.
#include "kit_test_util.h"
#include "support/test_registry.h"

#include "app/widgets/app_switch.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>

class TestSwitch : public QObject {
    Q_OBJECT
private slots:
    void ownerDecidesTheValue() {
        QList<bool> changes;
        // The callback writes into `changes` by reference, so the list is declared first and
        // outlives the switch. It only records the requested value and never feeds it back.
        AppSwitchConfig config{false, QStringLiteral("启用可选及配套"), true, 1.0, [&](bool v) { changes << v; }};
        AppSwitch toggle(config);
        // No layout sizes this switch, so it gets its hinted size by hand before the clicks are
        // aimed at the centre of the track, whose position depends on the widget's width.
        toggle.resize(toggle.sizeHint());
        QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.trackRect().center().toPoint());
        QCOMPARE(changes, QList<bool>{true});
        QVERIFY(!toggle.isChecked());  // until the owner says so
        config.value = true;
        toggle.applyConfig(config);
        QVERIFY(toggle.isChecked());
        QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.trackRect().center().toPoint());
        QCOMPARE(changes, (QList<bool>{true, false}));

        // With `enabled` false the same click must not reach the callback, so the list stays at
        // its two earlier entries.
        config.enabled = false;
        toggle.applyConfig(config);
        QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.trackRect().center().toPoint());
        QCOMPARE(changes.size(), 2);
    }

    void keyboardAndName() {
        kittest::Window window({300, 120});
        auto *layout = new QHBoxLayout(&window);
        auto *before = new QLineEdit;
        QList<bool> changes;
        bool value = false;
        auto *toggle = new AppSwitch({});
        // Plays the owner: it builds a whole config from `value` and hands it over. The callback
        // changes `value` but does not call this again, so the switch keeps its old state until
        // the next `apply()`.
        const auto apply = [&] {
            toggle->applyConfig({value, QStringLiteral("插入技术服务"), true, 1.0, [&](bool v) {
                                     changes << v;
                                     value = v;
                                 }});
        };
        apply();
        layout->addWidget(before);
        layout->addWidget(toggle);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A widget only reports focus while its window is active, so the Tab checks below wait for
        // activation first.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(toggle->hasFocus());
        const QImage unfocused = [&] {
            toggle->clearFocus();
            return toggle->grab().toImage();
        }();
        // Taking the unfocused picture cleared the focus, so the switch is reached by Tab once
        // more before the picture with the ring.
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        const QImage ring = kittest::shot(toggle, QStringLiteral("switch-focus"));
        // The ring sits outside the track, where the unfocused switch is blank.
        const QPoint corner(int(toggle->trackRect().left()) - 2, toggle->height() / 2);
        // The point is in logical pixels and the images are in device pixels, so each lookup is
        // scaled by its own image's ratio: x = 4 is column 8 at ratio 2.
        QVERIFY(ring.pixelColor(corner * ring.devicePixelRatio()) !=
                unfocused.pixelColor(corner * unfocused.devicePixelRatio()));

        QTest::keyClick(toggle, Qt::Key_Space);
        QCOMPARE(changes, QList<bool>{true});
        // Without this step the switch would still hold false and the second Space could not ask
        // for the opposite of true.
        apply();
        QVERIFY(toggle->isChecked());
        QTest::keyClick(toggle, Qt::Key_Space);
        QCOMPARE(changes, (QList<bool>{true, false}));

        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(toggle);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("插入技术服务"));
        QVERIFY(accessible->state().checkable);
        QCOMPARE(kittest::findByAccessibleName<AppSwitch>(&window, QStringLiteral("插入技术服务")), toggle);
    }

    void screenshots() {
        for (const bool dark : {false, true}) {
            kittest::Window window({260, 60}, dark ? appDarkTheme() : appLightTheme());
            auto *layout = new QHBoxLayout(&window);
            layout->addWidget(new AppSwitch({false, QStringLiteral("关"), true, 1.0, {}}));
            layout->addWidget(new AppSwitch({true, QStringLiteral("开"), true, 1.0, {}}));
            layout->addWidget(new AppSwitch({true, QStringLiteral("停用"), false, 1.0, {}}));
            layout->addWidget(new AppSwitch({false, QStringLiteral("小关"), true, 0.72, {}}));
            layout->addWidget(new AppSwitch({true, QStringLiteral("小开"), true, 0.72, {}}));
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            kittest::shot(&window, dark ? QStringLiteral("switch-dark") : QStringLiteral("switch-light"));
        }
    }

    // At 72 % it is smaller and keeps to the right of a wider space.
    void scaledKeepsRight() {
        AppSwitch normal({});
        AppSwitch small({false, QStringLiteral("插入控制电脑"), true, 0.72, {}});
        QVERIFY(small.sizeHint().width() < normal.sizeHint().width());
        QVERIFY(small.sizeHint().height() < normal.sizeHint().height());
        // 36 × 0.72 = 25.92 and 20 × 0.72 = 14.4. Three pixels on each side give 31.92 and 20.4,
        // which round up to 32 and 21.
        QCOMPARE(small.sizeHint(), QSize(32, 21));  // 36 × 20 at 72 %, with room for the ring
        small.resize(120, small.sizeHint().height());
        // In a 120-wide widget the track ends at 117 and begins near 91.08. The extra space all
        // falls on its left.
        QVERIFY(qAbs(small.trackRect().right() - (120 - 3)) < 0.01);
        QVERIFY(qAbs(small.trackRect().width() - 36 * 0.72) < 0.01);
    }
};

REGISTER_TEST(TestSwitch)
#include "test_switch.moc"
