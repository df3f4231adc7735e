// A mouse click on an arrow of an up-down control, where the user clicks.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "platform/UpDown.h"

// The up / right arrow when `up`, else the down / left one.
inline void ClickUpDownArrow(UpDownControl& spin, bool up) {
    const bool vertical = spin.GetOrientation() == UpDownControl::Orientation::Vertical;
    const QPoint p = vertical ? QPoint(spin.width() / 2, up ? spin.height() / 4 : spin.height() * 3 / 4)
                              : QPoint(up ? spin.width() * 3 / 4 : spin.width() / 4, spin.height() / 2);
    auto* arrow = qobject_cast<QToolButton*>(spin.childAt(p));
    ASSERT_NE(arrow, nullptr);
    QTest::mouseClick(arrow, Qt::LeftButton, {}, arrow->rect().center());
}
