// The 8-bit RGB triple of a colour, as Qt names it ("#rrggbb").
function rgb(c) {
    const name = String(c)
    const hex = name.length === 9 ? name.substr(3) : name.substr(1)
    return [parseInt(hex.substr(0, 2), 16), parseInt(hex.substr(2, 2), 16), parseInt(hex.substr(4, 2), 16)]
}

// True when every channel is within one step: Qt's HSV arithmetic rounds a derived
// colour either way by one.
function near(actual, expected) {
    for (let i = 0; i < 3; ++i) {
        if (Math.abs(actual[i] - expected[i]) > 1)
            return false
    }
    return true
}
