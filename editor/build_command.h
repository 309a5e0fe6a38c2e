// Ctrl+H: the table built into a presentation, with its progress window and tones.
#pragma once

void buildPresentation();
