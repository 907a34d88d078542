' The calls of demo.vbs repeated COUNT times (default 10000) in one script
' host process, printing the process's private bytes (its commit charge) at
' the start, after the first pass and every tenth of the run, and at the
' end the component's live objects (the Demo is one) and the host arrays
' alive, which must be none.
'   wine cscript //nologo automation_soak.vbs [COUNT]
Option Explicit

Dim demo, opts, sheet, total, pass, m, i, j, r, written, failed, failures, nested, list, a, b, c, n

Set demo = CreateObject("Corvex.Demo")
total = 10000
If WScript.Arguments.Count > 0 Then total = CLng(WScript.Arguments(0))
nested = Array(1, Array(2, "two"), "three")
ReDim m(1, 2)
For i = 0 To 1
    For j = 0 To 2
        m(i, j) = (i + 1) * 10 + j + 1
    Next
Next
failures = 0

Sub Figures(label)
    WScript.Echo label & ": private bytes " & demo.PrivateBytes & ", live objects " & demo.LiveObjects & _
                 ", live host arrays " & demo.LiveArrays
End Sub

' One pass: every call of demo.vbs, with new options and a new sheet.
Sub OneRound()
    Set opts = CreateObject("Corvex.Options")
    Set sheet = CreateObject("Corvex.Sheet")
    r = demo.Convert(CByte(200)): r = demo.Convert(CInt(-7)): r = demo.Convert(CLng(70000))
    r = demo.Convert(CSng(1.5)): r = demo.Convert(2.25): r = demo.Convert(CCur(12.3456))
    r = demo.Convert(True): r = demo.Convert("text"): r = demo.Convert("")
    r = demo.Convert(DateSerial(2000, 1, 1))
    opts.DataOptions.DateForm = 1
    r = demo.Convert(DateSerial(2000, 1, 1), opts)
    opts.DataOptions.DateForm = 0
    r = demo.ToDates(730486.5): r = demo.ToDates("2/29/2024")
    r = demo.Convert(Empty): r = demo.Convert(Null): r = demo.Convert(3.5): r = demo.Convert(3.5, Nothing)
    r = demo.Convert(nested): r = demo.Convert(m): r = demo.Transpose(m): r = demo.Sum(m)
    r = demo.Sum(Array(1, 2.5, "text", Array(3, True)))
    opts.ArrayOptions.InputRegroup = 1
    r = demo.Convert(Array(1, 2, 3), opts)
    opts.ArrayOptions.InputRegroup = 0
    opts.ArrayOptions.ReverseDims = True
    r = demo.Convert(m, opts)
    opts.ArrayOptions.ReverseDims = False
    opts.DataOptions.TargetClass = 4
    r = demo.Convert(Array(1.5, True), opts)
    opts.DataOptions.TargetClass = 12
    r = demo.Convert(2.5, opts)
    opts.DataOptions.TargetClass = 0
    list = demo.Pack(1, , "two", Empty, 3.5)
    n = demo.Unpack(list, 0, a, , b, c): n = demo.Unpack(list, 2, a)
    r = demo.Describe(2.5): r = demo.Describe(list): r = demo.DescribeArray(Array(2.5, "ab"))
    r = demo.Window(7, 50)
    sheet.Range("B2:D3").Value = m
    r = sheet.Range("B2:D3").Value
    r = demo.ReadRange(sheet.Range("B2:D3"))
    r = demo.Sum(sheet.Range("B2:D3"))
    Set written = demo.WriteRange(m, sheet.Range("F2"))
    r = written.Address
    opts.ArrayOptions.FitRange = True
    Set written = demo.WriteRange(demo.Transpose(m), sheet.Range("F5"), opts)
    r = written.Address: r = written.Rows.Count: r = written.Columns.Count
    sheet.Range("B5").Value = DateSerial(2024, 2, 29)
    sheet.Range("B6").Value = "note"
    opts.DataOptions.DateForm = 1
    r = demo.ReadRange(sheet.Range("B5:B6"), opts)
    opts.DataOptions.DateForm = 0
    Set written = demo.WriteRange(Array(730486, 730487.5, 739311), sheet.Range("B9"), opts)
    Set written = demo.ToDates(written)
    r = written.Value
    r = demo.Describe(sheet.Range("B9"))
    opts.ArrayOptions.FitRange = False
    r = sheet.Text
    On Error Resume Next
    failed = demo.Window("64", 100)
    If Err.Number = 0 Then failures = failures + 1
    Err.Clear
    On Error GoTo 0
    r = demo.Window(2, 30)
    Set written = Nothing
    Set sheet = Nothing
    Set opts = Nothing
    r = Empty: list = Empty: a = Empty: b = Empty: c = Empty
End Sub

Figures "start"
For pass = 1 To total
    OneRound
    If pass = 1 Or pass Mod (total \ 10 + 1) = 0 Then Figures "pass " & pass
Next
Figures "end after " & total & " passes"
WScript.Echo "bad calls that did not fail: " & failures
