#pragma once

// Accessibility roles that Qt's stock interfaces cannot express for our
// widgets: headings, and text hidden from assistive technology.
class QWidget;

// Makes assistive technology announce `widget` as a heading named by its
// accessible name (or, for a label, its text).
void markAsHeading(QWidget *widget);
bool isMarkedAsHeading(const QWidget *widget);
