' Shared by the test scripts: the test program puts this in front of each
' one before the script host runs it (Wine's VBScript has no ExecuteGlobal).
' Every test script runs with On Error Resume Next, prints one line per call
' and ends with a summary line, which the test requires.
Option Explicit

Dim demo, calls
Set demo = CreateObject("Corvex.Demo")
calls = 0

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

' One call's outcome: what it answered, or the error it raised. Call it
' right after the call, made under On Error Resume Next.
Sub Report(what, v)
    calls = calls + 1
    If Err.Number <> 0 Then
        WScript.Echo what & " -> error " & Hex(Err.Number) & ": " & Err.Description & " (" & Err.Source & ")"
        Err.Clear
    Else
        WScript.Echo what & " -> " & Show(v)
    End If
End Sub

' The outcome of a statement that answers nothing (a property put).
Sub Outcome(what)
    calls = calls + 1
    If Err.Number <> 0 Then
        WScript.Echo what & " -> error " & Hex(Err.Number) & ": " & Err.Description & " (" & Err.Source & ")"
        Err.Clear
    Else
        WScript.Echo what & " -> done"
    End If
End Sub

' The last line: the component's live objects (the Demo itself is one) and
' the host arrays alive in the process, which must be none.
Sub Summary(name)
    WScript.Echo name & ": " & calls & " calls; live objects " & demo.LiveObjects & ", live host arrays " & demo.LiveArrays
End Sub

On Error Resume Next
