#pragma once

// Whether the platform asks for reduced motion, behind one small layer:
// Qt 6.4 has no query for it. On Linux the desktop's settings portal is asked
// for GNOME's "enable-animations" once, without waiting; until it answers, and
// where the platform states nothing, animations run.
#include <optional>

class QWidget;

// 220 ms for every workbench animation, or 0 when reduced motion is asked
// for. Callers skip an animation whose duration is 0 and jump to its end.
int workbenchMotionDuration(const QWidget *context = nullptr);

class MotionPolicy {
public:
    static constexpr int kWorkbenchDurationMs = 220;

    static bool reducedMotion();

    // Test hook: force the answer; none returns to the platform's.
    static void setReducedMotionForTesting(std::optional<bool> reduced);

    // What the platform said; a desktop layer that learns of a change calls it.
    static void setPlatformReducedMotion(std::optional<bool> reduced);

private:
    static void probePlatform();
};
