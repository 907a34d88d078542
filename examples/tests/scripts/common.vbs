' Shared by the test scripts: the test program puts this in front of each
' one, after Option Explicit and demo.vbs's functions that show values (Show,
' Dims), before the script host runs it (Wine's VBScript has no
' ExecuteGlobal). Every test script runs with On Error Resume Next, prints
' one line per call and ends with a summary line, which the test requires.

Dim demo, calls
Set demo = CreateObject("Corvex.Demo")
calls = 0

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
