// Precompiled for the targets on Qt Widgets, after lib/core/Kiv.Pch.h; nothing includes it by name.
#pragma once

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QWidget>
