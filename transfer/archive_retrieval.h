#pragma once
// The archive retrieval: fetching each requested image of the request list into "picin" from
// the folders the workstation reaches, then from archive CDs.
namespace transfer {

// The work of FetchArchivedImages (context/archive_requests.h).
void FetchRequestedArchiveImages();
// Binds it as the request list's fetcher (at start-up).
void BindArchiveRetrieval();

}  // namespace transfer
