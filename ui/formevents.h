#pragma once

class QWidget;

// Binds the form-level events named in the window definition to the form's handlers: the
// dynamic property "onShow" names the slot run when the form goes from hidden to shown.
// Minimising and restoring are not such a change, so on a window nothing hides it runs once.
void bindFormEvents(QWidget *form);
