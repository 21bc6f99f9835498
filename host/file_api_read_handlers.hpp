#pragma once
// The four GET routes of the file API: the shared roots, one folder's listing (bounded in
// size and time), the streamed listing of every file below a folder, and a file's bytes.

#include <boost/asio/awaitable.hpp>

namespace qv {

namespace http {
class Request;
class Response;
}  // namespace http

class FileApiHandlers;

boost::asio::awaitable<void> handleRoots(FileApiHandlers& handlers, http::Request& request,
                                         http::Response& response);
boost::asio::awaitable<void> handleList(FileApiHandlers& handlers, http::Request& request,
                                        http::Response& response);
boost::asio::awaitable<void> handleTree(FileApiHandlers& handlers, http::Request& request,
                                        http::Response& response);
boost::asio::awaitable<void> handleContent(FileApiHandlers& handlers, http::Request& request,
                                           http::Response& response);

}  // namespace qv
