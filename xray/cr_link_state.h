#pragma once
// The link state of the CR reader's database as the work-list dialogs read it: 0 nothing
// pending, 1 an unassigned image was found, 3 the image was assigned and must be delivered.
namespace xray {

int CrImageLinkState();

}  // namespace xray
