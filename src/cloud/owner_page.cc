// The owner's page; see owner_page.h.
#include "cloud/owner_page.h"

namespace quorel::cloud {
namespace {

constexpr char kPage[] = R"html(<!doctype html>
<html lang="fr"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quorel Cloud</title></head>
<body><p>Quorel Cloud</p></body></html>
)html";

}  // namespace

std::string_view OwnerPage() { return kPage; }

}  // namespace quorel::cloud
