' Bad input from a script: each call fails with a COM error carrying the
' message of the conversion, the plug-in or the component, with the ProgID
' as its source, and the next call in the same script works. Nothing is
' left behind: no host array, no object.
Dim r, sheet, opts, noValue

Set sheet = CreateObject("Corvex.Sheet")
Set opts = CreateObject("Corvex.Options")
Set noValue = CreateObject("Corvex.Options")
sheet.Range("A1:B1").Value = Array(1, 2)

' An object without a Value property, and Nothing, where a value belongs.
r = demo.Convert(noValue): Report "Convert(an object without Value)", r
r = demo.Convert(1): Report "Convert(1)", r
r = demo.Convert(Nothing): Report "Convert(Nothing)", r
r = demo.Convert(2): Report "Convert(2)", r
r = demo.Sum(Array(1, noValue)): Report "Sum(Array(1, an object without Value))", r
r = demo.Sum(Array(1, 2)): Report "Sum(Array(1, 2))", r
r = demo.Transpose(Array(Nothing)): Report "Transpose(Array(Nothing))", r
r = demo.Transpose(Array(3, 4)): Report "Transpose(Array(3, 4))", r
r = demo.ReadRange(noValue): Report "ReadRange(an object without Value)", r
r = demo.ReadRange(Nothing): Report "ReadRange(Nothing)", r
r = demo.ReadRange(42): Report "ReadRange(42)", r
r = demo.ReadRange("A1"): Report "ReadRange(""A1"")", r
r = demo.ReadRange(sheet.Range("A1:B1")): Report "ReadRange(Range(""A1:B1""))", r
Set r = demo.WriteRange(1, noValue): Report "WriteRange(1, an object without Value)", r
Set r = demo.WriteRange(1, Nothing): Report "WriteRange(1, Nothing)", r
Set r = demo.WriteRange(1, "A1"): Report "WriteRange(1, ""A1"")", r
Set r = demo.WriteRange(noValue, sheet.Range("C1")): Report "WriteRange(an object without Value, Range(""C1""))", r
Set r = demo.WriteRange(3, sheet.Range("C1")): Report "WriteRange(3, Range(""C1"")) at", r.Address

' Text and arrays where Window wants one number each.
r = demo.Window("64", 100): Report "Window(""64"", 100)", r
r = demo.Window(64, Array(100, 1)): Report "Window(64, Array(100, 1))", r
r = demo.Window(noValue, 100): Report "Window(an object without Value, 100)", r
r = demo.Window(2, 100): Report "Window(2, 100)", r

' Options that are not options; required arguments left out.
r = demo.Convert(1, "options"): Report "Convert(1, ""options"")", r
r = demo.Sum(1, sheet): Report "Sum(1, a sheet)", r
r = demo.Convert(1, opts): Report "Convert(1, opts)", r
r = demo.Window(64): Report "Window(64)", r
r = demo.Window(, 100): Report "Window(, 100)", r
r = demo.Convert(): Report "Convert()", r
r = demo.Window(3, 100): Report "Window(3, 100)", r

' Many failures in a row leave nothing behind either.
Dim i, failures
failures = 0
For i = 1 To 200
    r = demo.Convert(Array(1, Array(2, noValue)))
    If Err.Number <> 0 Then failures = failures + 1
    Err.Clear
    r = demo.Window(Array(i, i), 50)
    If Err.Number <> 0 Then failures = failures + 1
    Err.Clear
Next
Report "failures in 400 bad calls", failures

Set sheet = Nothing: Set opts = Nothing: Set noValue = Nothing: r = Empty
Summary "errors"
