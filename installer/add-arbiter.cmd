@echo off
rem Adds an arbiter (or gives one a new password) to the hall server's database.
rem The password is asked twice and not shown.
set /p NAME=Arbiter's name: 
"%~dp0rumo-server.exe" --db "%ProgramData%\SORN RUMO Draughts\rumo-server.db" --add-arbiter "%NAME%"
pause
