import QtQuick

// The raised bevel under a second name.
BasicBevel {
}
