#pragma once
// Only the Qt headers most GUI files include: the whole-module headers made a precompiled
// header of 380 MB that cost more to map into every compiler run than it saved.
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>
