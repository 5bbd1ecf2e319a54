#pragma once
// The per-user files of the main window in USER/SCR under the program folder: the dialog-mode file and
// the toolbar split-page files. Ids from the server that go into a file name are reduced to letters,
// digits, '-' and '_'; files are written to a temporary file and renamed, so a crash never leaves half.

#include "platform/base/String.h"

#include <string>

// Letters, digits, '-' and '_' kept; every other character becomes '_'.
CString SafeFileToken(const CString& text);
CString LastChars(const CString& text, int count);

// USER/SCR, created.
CString UserScreenFolder();

// The rename rule: with "IsRenameFile" "1", or a product id other than "QVN", an existing old file is
// copied to the new name (not overwriting) and deleted, and the new name is used; otherwise the old name.
CString ApplyRenameRule(const CString& newPath, const CString& oldPath, const CString& productId);

bool WriteFileReplacing(const CString& path, const std::string& bytes);
bool ReadWholeFile(const CString& path, std::string& bytes);

// The dialog-mode file of the signed-in user, after the rename rule.
CString DialogModeFile();
int ReadDialogMode(const CString& file);
bool WriteDialogMode(const CString& file, int mode);

// The selected split-page button file and the user-page files (N = 1..5), after the rename rule.
CString ToolbarSplitFile();
CString CustomPageFile(int number);
bool SaveToolbarSplitButton(const CString& name);
bool LoadToolbarSplitButton(CString& name);
