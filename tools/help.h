// The help system: the help database with the texts of the message keys.
#pragma once

void HLP_Init();
// Fills the message line with the text of the current message key; form 0
// is the error form, 1 the warning form.
void HLP_ShowErrorForKey(int form);
