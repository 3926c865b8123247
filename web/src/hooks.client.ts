import type { HandleClientError } from '@sveltejs/kit';

// Errors go to the console only; the error page shows the framework's own
// message ("Not Found", "Internal Error").
export const handleError: HandleClientError = ({ error, status, message }) => {
  console.error(`Page error (${status}):`, error);
  return { message };
};
