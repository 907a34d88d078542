' demo.vbs: the Corvex demonstration component from VBScript.
'
' Values of the kinds Visual Basic programs and macros pass go into host
' arrays and back through the conversion library (Corvex.Demo), under the
' options of a Corvex.Options object, and into and out of the Ranges of a
' small in-memory spreadsheet (Corvex.Sheet); argument lists are packed and
' unpacked into variables, day numbers become dates, and values are
' described as the component receives them.
'
' Register the component once, then run the script with the 32-bit script
' host, from the folder that holds them (dist/ of the project, where
' tools/run.sh runs Windows programs under Wine in the project's prefix):
'   ../tools/run.sh regsvr32 /s corvexdemo.dll
'   ../tools/run.sh cscript //nologo demo.vbs
' On Windows: regsvr32 corvexdemo.dll, then cscript //nologo demo.vbs (on
' 64-bit Windows the 32-bit ones, in C:\Windows\SysWOW64).
'
' The last line it prints is the summary; a script that stops early (the
' script host reports no error) never prints it.
Option Explicit

Dim demo, opts, sheet, calls, caught

' ---- showing values ----
' (The test scripts show values with these functions too.)

' A value as text: its type and value; arrays with their bounds and
' elements, rows separated by ";".
Function Show(v)
    If IsArray(v) Then
        Show = ShowArray(v)
    ElseIf IsObject(v) Then
        If v Is Nothing Then Show = "Nothing" Else Show = TypeName(v) & " object"
    ElseIf IsEmpty(v) Then
        Show = "Empty"
    ElseIf IsNull(v) Then
        Show = "Null"
    ElseIf VarType(v) = vbString Then
        Show = "String """ & v & """"
    Else
        Show = TypeName(v) & " " & CStr(v)
    End If
End Function

' The number of dimensions of an array.
Function Dims(a)
    Dim k, bound
    On Error Resume Next
    k = 0
    Do
        bound = UBound(a, k + 1)
        If Err.Number <> 0 Then Exit Do
        k = k + 1
    Loop
    Err.Clear
    Dims = k
End Function

Function ShowArray(a)
    Dim n, s, i, j
    n = Dims(a)
    s = "Array("
    For i = 1 To n
        If i > 1 Then s = s & ", "
        s = s & LBound(a, i) & " To " & UBound(a, i)
    Next
    s = s & ") {"
    If n = 1 Then
        For i = LBound(a, 1) To UBound(a, 1)
            If i > LBound(a, 1) Then s = s & ", "
            s = s & Show(a(i))
        Next
    ElseIf n = 2 Then
        For i = LBound(a, 1) To UBound(a, 1)
            If i > LBound(a, 1) Then s = s & "; "
            For j = LBound(a, 2) To UBound(a, 2)
                If j > LBound(a, 2) Then s = s & ", "
                s = s & Show(a(i, j))
            Next
        Next
    End If
    ShowArray = s & "}"
End Function

' ---- printing ----

Sub Title(text)
    WScript.Echo ""
    WScript.Echo text
End Sub

' One call's result.
Sub Report(what, v)
    calls = calls + 1
    WScript.Echo "  " & what & " -> " & Show(v)
End Sub

' A description's lines, indented under what was described.
Sub Described(what, text)
    Dim line
    calls = calls + 1
    WScript.Echo "  " & what & ":"
    For Each line In Split(text, vbCrLf)
        WScript.Echo "    " & line
    Next
End Sub

' ---- the demonstration ----

Set demo = CreateObject("Corvex.Demo")
Set opts = CreateObject("Corvex.Options")
Set sheet = CreateObject("Corvex.Sheet")
calls = 0
caught = 0

WScript.Echo "Corvex demonstration component, from VBScript"

Title "Scalars of every type, into a host array and back (Convert)"
Report "Convert(CByte(200))", demo.Convert(CByte(200))
Report "Convert(CInt(-7))", demo.Convert(CInt(-7))
Report "Convert(CLng(70000))", demo.Convert(CLng(70000))
Report "Convert(CSng(1.5))", demo.Convert(CSng(1.5))
Report "Convert(2.25)", demo.Convert(2.25)
Report "Convert(CCur(12.3456))", demo.Convert(CCur(12.3456))
Report "Convert(True)", demo.Convert(True)
Report "Convert(""text"")", demo.Convert("text")
Report "Convert("""")", demo.Convert("")

Title "Dates: day numbers (day 1 is 1 January of year 0), or text"
Report "Convert(DateSerial(2000, 1, 1))", demo.Convert(DateSerial(2000, 1, 1))
opts.DataOptions.DateForm = 1
Report "Convert(DateSerial(2000, 1, 1), opts) with DateForm = 1", demo.Convert(DateSerial(2000, 1, 1), opts)
opts.DataOptions.DateForm = 0
Report "ToDates(730486.5), a day number made a date", demo.ToDates(730486.5)
Report "ToDates(""2/29/2024""), a text made a date", demo.ToDates("2/29/2024")

Title "Empty, Null and omitted arguments"
Report "Convert(Empty)", demo.Convert(Empty)
Report "Convert(Null)", demo.Convert(Null)
Report "Convert(3.5) with the options omitted", demo.Convert(3.5)
Report "Convert(3.5, Nothing)", demo.Convert(3.5, Nothing)

Title "Arrays: nested ones become cells of cells, two-dimensional ones keep their shape"
Dim nested, m, i, j
nested = Array(1, Array(2, "two"), "three")
Report "Convert(Array(1, Array(2, ""two""), ""three""))", demo.Convert(nested)
ReDim m(1, 2)
For i = 0 To 1
    For j = 0 To 2
        m(i, j) = (i + 1) * 10 + j + 1
    Next
Next
Report "Convert(m) of a 2-by-3 array", demo.Convert(m)
Report "Transpose(m)", demo.Transpose(m)
Report "Sum(m)", demo.Sum(m)
Report "Sum(Array(1, 2.5, ""text"", Array(3, True)))", demo.Sum(Array(1, 2.5, "text", Array(3, True)))

Title "Options: regrouping, reversed dimensions, target class"
opts.ArrayOptions.InputRegroup = 1
Report "Convert(Array(1, 2, 3), opts) with InputRegroup = 1 (join)", demo.Convert(Array(1, 2, 3), opts)
opts.ArrayOptions.InputRegroup = 0
opts.ArrayOptions.ReverseDims = True
Report "Convert(m, opts) with ReverseDims = True", demo.Convert(m, opts)
opts.ArrayOptions.ReverseDims = False
opts.DataOptions.TargetClass = 4
Report "Convert(Array(1.5, True), opts) with TargetClass = 4 (text)", demo.Convert(Array(1.5, True), opts)
opts.DataOptions.TargetClass = 12
Report "Convert(2.5, opts) with TargetClass = 12 (int32)", demo.Convert(2.5, opts)
opts.DataOptions.TargetClass = 0

Title "Argument lists: Pack skips what was left out, Unpack fills variables"
Dim list, a, b, c, n
list = demo.Pack(1, , "two", Empty, 3.5)
Report "list = Pack(1, , ""two"", Empty, 3.5)", list
a = Empty: b = Empty: c = "c"
n = demo.Unpack(list, 0, a, , b, c)
Report "Unpack(list, 0, a, , b, c)", n
Report "and then a, b, c", Array(a, b, c)
n = demo.Unpack(list, 2, a)
Report "Unpack(list, 2, a)", n
Report "and then a", a

Title "Descriptions: the value as received, and the host array it becomes"
Described "Describe(2.5)", demo.Describe(2.5)
Described "Describe(list) of a variable (passed by reference)", demo.Describe(list)
Described "DescribeArray(Array(2.5, ""ab""))", demo.DescribeArray(Array(2.5, "ab"))

Title "A Dolph-Chebyshev window from the window plug-in: Window(7, 50)"
Report "Window(7, 50)", demo.Window(7, 50)

Title "The sheet: Ranges read and written"
sheet.Range("B2:D3").Value = m
Report "Range(""B2:D3"").Value", sheet.Range("B2:D3").Value
Report "ReadRange(Range(""B2:D3""))", demo.ReadRange(sheet.Range("B2:D3"))
Report "Sum(Range(""B2:D3""))", demo.Sum(sheet.Range("B2:D3"))
Dim written
Set written = demo.WriteRange(m, sheet.Range("F2"))
Report "WriteRange(m, Range(""F2"")) writes what fits, at", written.Address
opts.ArrayOptions.FitRange = True
Set written = demo.WriteRange(demo.Transpose(m), sheet.Range("F5"), opts)
Report "WriteRange(Transpose(m), Range(""F5""), opts) with FitRange = True, at", written.Address
Report "its Rows.Count", written.Rows.Count
Report "its Columns.Count", written.Columns.Count
sheet.Range("B5").Value = DateSerial(2024, 2, 29)
sheet.Range("B6").Value = "note"
opts.DataOptions.DateForm = 1
Report "ReadRange(Range(""B5:B6""), opts) with DateForm = 1", demo.ReadRange(sheet.Range("B5:B6"), opts)
opts.DataOptions.DateForm = 0
Set written = demo.WriteRange(Array(730486, 730487.5, 739311), sheet.Range("B9"), opts)
Report "WriteRange(Array(730486, 730487.5, 739311), Range(""B9""), opts) of day numbers", written.Value
Set written = demo.ToDates(written)
Report "ToDates of that Range converts its cells, at", written.Address
Report "its Value", written.Value
Described "Describe(Range(""B9""))", demo.Describe(sheet.Range("B9"))
opts.ArrayOptions.FitRange = False
WScript.Echo ""
WScript.Echo sheet.Text

Title "A bad call, caught"
On Error Resume Next
Dim failed
failed = demo.Window("64", 100)
If Err.Number <> 0 Then
    caught = caught + 1
    WScript.Echo "  Window(""64"", 100) failed: " & Err.Description & " (source " & Err.Source & ")"
End If
Err.Clear
On Error GoTo 0
Report "and the next call works: Window(2, 30)", demo.Window(2, 30)

WScript.Echo ""
WScript.Echo "demo.vbs: " & calls & " calls, " & caught & " error caught"
