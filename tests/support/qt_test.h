#pragma once
// What the suites take from Qt Test: the test macros, signal spies, the model tester, and the types that QCOMPARE's
// overloads name. Lighter than the module header <QtTest>, which pulls in the whole of QtCore for every suite.

#include <qfloat16.h>
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
