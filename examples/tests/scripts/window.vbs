' Window through the window plug-in, and the plug-in's own checks reaching
' the script as COM errors; the next call works after each.
Dim r, w, opts

w = demo.Window(64, 100): Report "Window(64, 100) dimensions", Dims(w)
Report "  rows", UBound(w, 1)
Report "  columns", UBound(w, 2)
Report "  first", w(1, 1)
Report "  centre", w(32, 1)
Report "  symmetric", w(10, 1) = w(55, 1)
r = demo.Window(5, 50): Report "Window(5, 50)", r
r = demo.Window(CInt(5), CSng(50)): Report "Window(CInt(5), CSng(50))", r
r = demo.Window(CCur(5.9), "50"): Report "Window(CCur(5.9), ""50"")", r
r = demo.Window(5.9, 50): Report "Window(5.9, 50)", r
r = demo.Window(2, 10): Report "Window(2, 10)", r
r = demo.Window(Array(5), 50): Report "Window(Array(5), 50) (one number in an array)", r
r = demo.Window(5, demo.Transpose(Array(50))): Report "Window(5, a 1-by-1 array)", r

' What the plug-in refuses.
r = demo.Window(Array(1, 2), 100): Report "Window(Array(1, 2), 100)", r
r = demo.Window(3, 40): Report "Window(3, 40)", r
r = demo.Window("64", 100): Report "Window(""64"", 100)", r
r = demo.Window(3, 40): Report "Window(3, 40)", r
r = demo.Window(Empty, 100): Report "Window(Empty, 100)", r
r = demo.Window(Null, 100): Report "Window(Null, 100)", r
r = demo.Window(Array(1, "x"), 100): Report "Window(Array(1, ""x""), 100)", r
r = demo.Window(64, Array()): Report "Window(64, Array())", r
r = demo.Window(3, 40): Report "Window(3, 40)", r

w = Empty
Summary "window"
