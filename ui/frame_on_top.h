/*
** A list's frame drawn over what the list shows. Under a scale that is not a
** whole number (a desktop font larger than the default scales the window by,
** say, 1.45), the list's viewport and scroll bars, rounded out to whole screen
** pixels, can cover a line of the frame drawn beneath them, and the list shows
** without its right or bottom edge.
**
** Usage: KeepFrameOnTop(list);   // once, after the list is made
*/
#pragma once

class QFrame;

/* Draws `frame`'s own frame once more above its children, for as long as it
   lives; nothing inside the frame's lines is painted over. */
void KeepFrameOnTop(QFrame *frame);
