// SPDX-License-Identifier: MIT
// Test main of fxhost's tests: Qt's command-line help and child processes
// need an application object.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
